/* Compiled as strict C99: the public header must need nothing beyond it. */
#include "timetag/chronolib.h"

int chronolibC99Check(void) {
    double timebase = 0.0;
    UL_EventCallback callback = 0;
    TDC_Decoder* decoder = baseGetDecoder(0);
    (void)callback;
    (void)decoder;
    return TDC_getTimebase(&timebase);
}
