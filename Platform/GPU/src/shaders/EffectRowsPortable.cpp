// The portable variant of the effect kernels' row loops.
#define EFFECT_ROWS_NS portable
#include "EffectRowsImpl.inc"
