/*
 * Prepares a product text with a chosen port and starts the server on it, connecting the test
 * client once the server reports that port.
 */
#include "client/maintenance/tests/maintenancetest.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "base/testkit/loopback.h"

namespace {
// Booting on the simulator under a sanitizer on a loaded machine takes a while.
constexpr int STARTUP_MS = 60000;
}  // namespace

// Every Port="digits" in the text is replaced. A product that can't be read gives an empty text.
std::string ServerMaintenanceTest::productOn(const std::string& product, int port) {
    std::ifstream in(std::string(PRODUCTS_DIR) + "/" + product + ".qdx");
    std::stringstream s;
    s << in.rdbuf();
    return std::regex_replace(s.str(), std::regex("Port=\"\\d+\""),
                              "Port=\"" + std::to_string(port) + "\"");
}

void ServerMaintenanceTest::startServer(const std::string& name, const std::string& spec) {
    server.writeFile(name, spec);
    ASSERT_TRUE(server.start({"--findsim", "--nonet", "--pspec=" + name}));
    ASSERT_EQ(server.port(0, STARTUP_MS), port) << server.output();
    ASSERT_TRUE(client.connectTo(static_cast<unsigned short>(port), STARTUP_MS));
}
