// A tiny program on the installed display library: the plug-in types register
// themselves when the library loads, and the line display must be among them.
#include <cstdio>

#include "display/framework/viewpage.h"

int main() {
    const QList<const GPlugin::PluginDescriptor*>* types = ViewPage::getPluginTypes();
    const int count = types ? types->size() : 0;
    if (types) {
        for (const GPlugin::PluginDescriptor* type : *types) {
            if (type->name == QLatin1String("Line Display")) {
                printf("Line Display among %d plug-in types\n", count);
                return 0;
            }
        }
    }
    printf("no Line Display among %d plug-in types\n", count);
    return 1;
}
