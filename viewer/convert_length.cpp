// Length conversion for the image-size pane and the Image Attributes dialog.
#include "convert_length.h"

namespace zot {

int IVConvertLength(double* length, uint32_t from_unit, uint32_t to_unit, uint32_t resolution,
                    uint32_t resolution_unit)
{
    if (from_unit == to_unit || from_unit != IVUNIT_PIXEL)
        return 0;
    if (resolution == 0)
        resolution = 72;
    // Without a unit the stored resolution gives no length, so it is replaced even when set: 144
    // pixels at 200 with unit 1 become 2 inches.
    if (resolution_unit == 0 || resolution_unit == 1) {
        resolution = 72;
        resolution_unit = 2;
    }
    const double r = resolution;
    // 300 pixels at 300 per inch give 25.4 mm. A resolution unit above 3 matches no branch and
    // leaves the pixels unchanged.
    if (to_unit == IVUNIT_MILLIMETRE) {
        if (resolution_unit == 2)
            *length = *length * 254.0 / r * 0.1;
        else if (resolution_unit == 3)
            *length = *length * 10.0 / r;
    } else if (to_unit == IVUNIT_INCH) {
        if (resolution_unit == 2)
            *length = *length / r;
        else if (resolution_unit == 3)
            *length = *length / r / 2.54;
    }
    return 0;
}

}  // namespace zot
