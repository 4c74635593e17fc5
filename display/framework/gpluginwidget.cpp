/*
 * Hands its constructor arguments on to SubstitutableWidget unchanged and adds nothing else.
 */
#include "display/framework/gpluginwidget.h"

GPluginWidget::GPluginWidget(SubstituteWidget* placeholder, QString caption, QObject* owner,
                             const bool* onTop, bool flag)
    : SubstitutableWidget(placeholder, caption, owner, onTop, flag) {}
