#pragma once

// The lane forms and the alpha mix are small and run in the inner loops; a call left there
// costs more than the work, so they are always inlined.
#define LIGHTBLEND_ALWAYS_INLINE [[gnu::always_inline]] inline
