// tvdev: the development environment in its own window.
#include "ide/shell/tvdev_app.h"

int main(int argc, char** argv) { return tv::ide::shell::tvdev_main(argc, argv); }
