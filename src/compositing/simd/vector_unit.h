// Every header of the vector paths includes this: they compile only inside a vector path's
// translation unit, which names its instruction set (LIGHTBLEND_ISA), and put everything in that
// instruction set's namespace with internal linkage.
#pragma once

#if !defined(LIGHTBLEND_ISA)
#error "include from a vector path's translation unit, which names its instruction set"
#endif
