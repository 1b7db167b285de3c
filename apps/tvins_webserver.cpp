// tvins_webserver: see README.md, "The web server".
#include "webserver/webserver.h"

int main(int argc, char** argv) { return tv::webserver::webserver_main(argc, argv); }
