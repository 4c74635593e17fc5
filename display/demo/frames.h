#pragma once
// The frame image widget rendered with a generated scan frame, in both
// built-in codings and turned by a quarter with a selection tool active.

#include <QDir>

class GPlugin;

// Writes the pictures into folder and prints their paths; the number of
// pictures that could not be written.
int renderFrames(const QDir& folder);

// Feeds a Frame Display the metadata and both directions of a generated frame.
void feedFrameDisplay(GPlugin* plugin);
