/*
 * Raises or withdraws the shared snapshot request and reads the authored path.
 */
#include "client/effects/BlurImg.h"

namespace kelvo {

void BlurImg::ShowBlur(bool isShow, bool) { canShot = isShow; }

void BlurImg::ApplyFields(const engine::FieldMap& fields) { blurObj = fields.GetString("blurObj", blurObj); }

}  // namespace kelvo
