// tvins_webserver_urltrans: see README.md, "The web server".
#include "webserver/webserver.h"

int main(int argc, char** argv) { return tv::webserver::urltrans_main(argc, argv); }
