// Least of the number plates until they land: no plate page has materials.
#include "render/shared_textures.h"

namespace kvz {
Material* PlatePageMaterial(int, bool) { return nullptr; }
}  // namespace kvz
