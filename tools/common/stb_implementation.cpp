// The one place stb's implementations are compiled. The support library's compile definitions
// limit them to PNG and to memory: the tools do their own file handling, so that every error can
// name its file.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
