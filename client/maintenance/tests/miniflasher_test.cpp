#include "client/maintenance/miniflasher.h"
