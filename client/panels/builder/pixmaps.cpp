// The images that panel descriptions name.

#include "client/core/qtclient.h"
#include "client/panels/xpmstore.h"

QPixmap Qtclient::findPixmap(const QString& name) const {
    return xpmStoreFindPixmap(name, panelFolder);
}
