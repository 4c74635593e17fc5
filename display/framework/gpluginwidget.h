#pragma once
// GPluginWidget is the detachable frame the frame, line and xy displays put
// their widget into, so that it can leave its page for a window of its own and
// come back. It is a SubstitutableWidget with no behaviour of its own.

#include "display/plotdeck_export.h"
#include "util/substwidget.h"

class PLOTDECK_EXPORT GPluginWidget : public SubstitutableWidget {
    Q_OBJECT

public:
    // onTop is the displaysOnTop preference (GPlugin::PrefData).
    GPluginWidget(SubstituteWidget* placeholder, QString caption, QObject* owner, const bool* onTop,
                  bool flag);
};
