/* A host that binds lightblend at run time and has a `blend` and a `merge` of its own: with
 * LIGHTBLEND_NO_PROTOTYPES the header declares only the version, the mode indices and the
 * pointer types, so this compiles; with the prototypes the types would conflict. */
#define LIGHTBLEND_NO_PROTOTYPES
#include "lightblend.h"

int merge(int layers, int flags);
int merge(int layers, int flags) { return layers | flags; }

double blend = 0.5;

lightblend_merge_fn lightblend_merge = 0;
const int lightblend_version[] = {LIGHTBLEND_VERSION_MAJOR, LIGHTBLEND_VERSION_MINOR,
                                  LIGHTBLEND_VERSION_PATCH};
const int pin_light = LIGHTBLEND_PIN_LIGHT;
