// tvins_webserver_container: see README.md, "The web server".
#include "webserver/webserver.h"

int main(int argc, char** argv) { return tv::webserver::container_main(argc, argv); }
