// The device rules that let a user open the USB 2 controllers without root: every
// row of the chip table has its line, and no line grants a device the table lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "devlink/usb/usbconnector.h"

namespace {

using Ids = std::pair<std::string, std::string>;  // vendor, product as sysfs writes them

std::string sysfsId(int32_t id) {
    char text[16];
    snprintf(text, sizeof text, "%04x", static_cast<unsigned>(id));
    return text;
}

std::set<Ids> chipTableIds() {
    std::set<Ids> ids;
    for (const ChipProperties* row = UsbConnector::_chips; row->vendorId != 0; ++row)
        ids.insert({sysfsId(row->vendorId), sysfsId(row->productId)});
    return ids;
}

// The ids of every rule line; a line that lacks one of the access grants fails.
std::set<Ids> ruleIds(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    static const std::regex ids(R"re(ATTR\{idVendor\}=="([^"]*)", ATTR\{idProduct\}=="([^"]*)")re");
    std::set<Ids> found;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') continue;
        SCOPED_TRACE("line " + std::to_string(n) + ": " + line);
        EXPECT_EQ(line.rfind(R"(SUBSYSTEM=="usb", )", 0), 0u);
        for (const char* grant : {R"(TAG+="uaccess")", R"(GROUP="plugdev")", R"(MODE="0660")"})
            EXPECT_NE(line.find(grant), std::string::npos) << grant;
        std::smatch m;
        if (std::regex_search(line, m, ids))
            found.insert({m[1], m[2]});
        else
            ADD_FAILURE() << "no vendor and product id";
    }
    return found;
}

TEST(UsbDeviceRules, HaveOneLinePerChipOfTheTableAndNoOther) {
    const std::set<Ids> table = chipTableIds();
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(ruleIds(USB_RULES_FILE), table);
}

}  // namespace
