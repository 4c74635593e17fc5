#include "server/tests/servertest.h"

namespace servertest {

std::string productSpecText(int port, const std::string& caption, const std::string& code,
                            const std::string& bootEntries) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
           "<Productspec Code=\"" +
           code + "\" Caption=\"" + caption +
           "\">\n"
           "  <Controller Interfaces=\"Tcp\" DataChannels=\"8\">\n"
           "    <Variant Code=\"0x7E00\" Caption=\"E2E controller\"/>\n"
           "  </Controller>\n"
           "  <Server Port=\"" +
           std::to_string(port) +
           "\">\n"
           "    <Boot>" +
           bootEntries +
           "</Boot>\n"
           "  </Server>\n"
           "  <GuiSettings ProgramVersion=\"9.8.7\"/>\n"
           "  <Data>\n"
           "    <Signals><Signal Name=\"Input 1\" Id=\"0\" Type=\"10\"/></Signals>\n"
           "    <Triggers><Trigger Name=\"Free running\" Id=\"0\" Type=\"0\"/></Triggers>\n"
           "    <Groups><Group Name=\"Stream\" Id=\"0\" Trigger=\"0\" Algorithm=\"0\" "
           "Properties=\"StoreContinous\"/></Groups>\n"
           "  </Data>\n"
           "</Productspec>\n";
}

}  // namespace servertest
