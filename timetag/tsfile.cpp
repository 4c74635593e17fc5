// Time-stamp files: the writer that processing hands every batch.
#include "timetag/detail/modules.h"

void writeTimestampsToFile(void**, const Timestamp*, int) {}
