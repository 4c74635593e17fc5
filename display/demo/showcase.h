#pragma once
// The demo's data and size for each display type: what plotdeck-demo renders,
// and what the tests measure the displays' texts at. GUI thread only.

class GPlugin;
class QWidget;

// Puts the plug-in's widget into page's layout, initialises the plug-in and
// feeds it the demo's data for its type, and resizes page to the demo's size
// for the type (its size hint for a type without one). A plug-in without a
// widget is left alone.
void showcase(GPlugin* plugin, QWidget* page);
