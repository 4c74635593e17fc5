// The application server: serves up to 20 clients over TCP and one device
// controller (or the built-in simulator) for the product named by a product
// product specification. Everything but the command line lives in serverrun.h.

#include "server/runtime/serverrun.h"

int main(int argc, char** argv) {
    return serverMain(serverParseOptions(argc, argv));
}
