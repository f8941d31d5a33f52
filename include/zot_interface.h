/* The boundary between libzot and its callers: the request records, the result codes and the seven
 * exported functions. Library and viewer both compile against this one definition. */
#ifndef ZOT_INTERFACE_H
#define ZOT_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#if defined(ZOT_BUILDING_LIBRARY)
#define ZOT_EXPORT __attribute__((visibility("default")))
#else
#define ZOT_EXPORT
#endif

/* The exports use the C calling convention; on i386 it is spelled out so that no option changes it. */
#if defined(__i386__)
#define ZOT_CALL __attribute__((cdecl))
#else
#define ZOT_CALL
#endif

#ifdef __cplusplus
#define ZOT_STATIC_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define ZOT_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* Result codes: one space for library and viewer. The library returns 0, 3, 5, 7-10 and 24-26; the
 * viewer adds 1, 2, 4 and 6. Codes 11 to 23 are reserved causes that have messages but no producer. */
typedef int32_t ZOTIFResult;
enum ZOTIFResultCode {
    ZOTIF_OK = 0,
    ZOTIF_NOT_FINISHED = 1,
    ZOTIF_UNKNOWN_ID = 2,
    ZOTIF_ERROR = 3,
    ZOTIF_BAD_PARAMETER = 4,
    ZOTIF_CANNOT_OPEN = 5,
    ZOTIF_FILE_MISSING = 6,
    ZOTIF_BAD_ATTRIBUTES = 7,
    ZOTIF_BAD_VALUE = 8,
    ZOTIF_DAMAGED_DATA = 9,
    ZOTIF_UNKNOWN_FORMAT = 10,
    ZOTIF_SHARING_VIOLATION = 24,
    ZOTIF_NO_MEMORY = 25,
    ZOTIF_BAD_RESOLUTION = 26
};

/* What a request asks for; the worker calls the export that the kind names. */
enum CIVRequestKind {
    CIVREQ_OPEN = 0,
    CIVREQ_SAVE = 1,
    CIVREQ_CLOSE = 2,
    CIVREQ_ATTRIBUTES = 3,
    CIVREQ_THUMBNAIL = 4,
    CIVREQ_PAGE_IMAGE = 5
};

/* A complete BMP file image (file header, information header, palette, bottom-up rows padded to four
 * bytes) made by the library; the caller frees it only through ZOTIFThreadDeleteZOTBytes. */
typedef uint8_t ZOTBytes;

/* The caller's three words for one open file. The library never reads `queue`; it writes `storage`. */
typedef struct ZOTIFThreadContext {
    void* queue;
    struct CIVRequest* request;
    void* storage;
} ZOTIFThreadContext;

/* One page's attributes as ZOTIFThreadGetAtt writes them; `page` and `rotation` are also inputs. */
typedef struct CIVPageAttributes {
    uint32_t id;
    uint32_t page;
    uint32_t rotation;
    char format_name[512];
    uint32_t compression;
    char encode_name[512];
    uint32_t color;
    char color_name[512];
    char software[512];
    uint32_t x_resolution;
    uint32_t y_resolution;
    uint32_t resolution_unit;
    uint32_t width;
    uint32_t height;
} CIVPageAttributes;

/* The printer page in device pixels, filled from the printer for print requests, all zero otherwise. */
typedef struct CIVPrintGeometry {
    uint32_t fit_to_paper;
    uint32_t fit_to_print_area;
    uint32_t physical_width;
    uint32_t physical_height;
    uint32_t horz_res;
    uint32_t vert_res;
    uint32_t physical_offset_x;
    uint32_t physical_offset_y;
    uint32_t logpixels_x;
    uint32_t logpixels_y;
    uint32_t unlimited_reduction;
} CIVPrintGeometry;

/* The request record. The three 8-byte slots at its head belong to the caller (the viewer keeps its
 * synchronisation elsewhere and leaves them zero); the library addresses `request_id`, `kind` and
 * everything from `source_path` on. `scale` is 8-aligned on every ABI, which gives the 4-byte gap
 * before it on 32-bit builds; on 64-bit builds the two pointers widen and the fields behind them move
 * (second column of the table below). */
typedef struct CIVRequest {
    unsigned char lock[8];
    uint32_t request_id;
    uint32_t notify_thread;
    uint32_t kind;
    uint32_t busy;
    unsigned char done_event[8];
    uint32_t done;
    unsigned char cancel_event[8];
    int32_t status;
    char source_path[260];
    uint32_t page_count;
    uint32_t* rotations;
    char destination_path[260];
    CIVPageAttributes attributes;
    uint32_t box_width;
    uint32_t box_height;
    uint32_t use_geometry;
    CIVPrintGeometry geometry;
    ZOTBytes* image_bytes;
    uint32_t image_size;
    uint32_t size_mode;
    __attribute__((aligned(8))) double scale;
    uint32_t image_x;
    uint32_t image_y;
    uint32_t image_width;
    uint32_t image_height;
} CIVRequest;

ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadFileOpen(ZOTIFThreadContext* context);
ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadFileSave(ZOTIFThreadContext* context);
ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadFileClose(ZOTIFThreadContext* context);
ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadGetAtt(ZOTIFThreadContext* context);
ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadCreateImage(ZOTIFThreadContext* context);
ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadDeleteZOTBytes(ZOTBytes** bytes);
ZOT_EXPORT ZOTIFResult ZOT_CALL LZOTStatusCode(uint32_t status);

/* Layout, checked at compile time on both ABIs.
 *
 *   field              32-bit  64-bit        field              32-bit  64-bit
 *   lock                    0       0        attributes            576     580
 *   request_id              8       8        box_width            2664    2668
 *   notify_thread          12      12        box_height           2668    2672
 *   kind                   16      16        use_geometry         2672    2676
 *   busy                   20      20        geometry             2676    2680
 *   done_event             24      24        image_bytes          2720    2728
 *   done                   32      32        image_size           2724    2736
 *   cancel_event           36      36        size_mode            2728    2740
 *   status                 44      44        scale                2736    2744
 *   source_path            48      48        image_x              2744    2752
 *   page_count            308     308        image_y              2748    2756
 *   rotations             312     312        image_width          2752    2760
 *   destination_path      316     320        image_height         2756    2764
 *                                            sizeof               2760    2768
 * CIVPageAttributes (2088 bytes) and CIVPrintGeometry (44 bytes) hold no pointers and are the same on
 * both; ZOTIFThreadContext is three pointers (12 or 24 bytes). */
#define ZOT_CHECK_OFFSET(type, field, offset) \
    ZOT_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " is not at " #offset)

ZOT_CHECK_OFFSET(CIVPageAttributes, id, 0);
ZOT_CHECK_OFFSET(CIVPageAttributes, page, 4);
ZOT_CHECK_OFFSET(CIVPageAttributes, rotation, 8);
ZOT_CHECK_OFFSET(CIVPageAttributes, format_name, 12);
ZOT_CHECK_OFFSET(CIVPageAttributes, compression, 524);
ZOT_CHECK_OFFSET(CIVPageAttributes, encode_name, 528);
ZOT_CHECK_OFFSET(CIVPageAttributes, color, 1040);
ZOT_CHECK_OFFSET(CIVPageAttributes, color_name, 1044);
ZOT_CHECK_OFFSET(CIVPageAttributes, software, 1556);
ZOT_CHECK_OFFSET(CIVPageAttributes, x_resolution, 2068);
ZOT_CHECK_OFFSET(CIVPageAttributes, y_resolution, 2072);
ZOT_CHECK_OFFSET(CIVPageAttributes, resolution_unit, 2076);
ZOT_CHECK_OFFSET(CIVPageAttributes, width, 2080);
ZOT_CHECK_OFFSET(CIVPageAttributes, height, 2084);
ZOT_STATIC_ASSERT(sizeof(CIVPageAttributes) == 2088, "CIVPageAttributes is not 2088 bytes");

ZOT_CHECK_OFFSET(CIVPrintGeometry, fit_to_print_area, 4);
ZOT_CHECK_OFFSET(CIVPrintGeometry, physical_offset_x, 24);
ZOT_CHECK_OFFSET(CIVPrintGeometry, unlimited_reduction, 40);
ZOT_STATIC_ASSERT(sizeof(CIVPrintGeometry) == 44, "CIVPrintGeometry is not 44 bytes");

ZOT_CHECK_OFFSET(CIVRequest, request_id, 8);
ZOT_CHECK_OFFSET(CIVRequest, notify_thread, 12);
ZOT_CHECK_OFFSET(CIVRequest, kind, 16);
ZOT_CHECK_OFFSET(CIVRequest, busy, 20);
ZOT_CHECK_OFFSET(CIVRequest, done_event, 24);
ZOT_CHECK_OFFSET(CIVRequest, done, 32);
ZOT_CHECK_OFFSET(CIVRequest, cancel_event, 36);
ZOT_CHECK_OFFSET(CIVRequest, status, 44);
ZOT_CHECK_OFFSET(CIVRequest, source_path, 48);
ZOT_CHECK_OFFSET(CIVRequest, page_count, 308);
ZOT_CHECK_OFFSET(CIVRequest, rotations, 312);

#if UINTPTR_MAX == 0xFFFFFFFFu
ZOT_STATIC_ASSERT(sizeof(ZOTIFThreadContext) == 12, "ZOTIFThreadContext is not three 32-bit words");
ZOT_CHECK_OFFSET(CIVRequest, destination_path, 316);
ZOT_CHECK_OFFSET(CIVRequest, attributes, 576);
ZOT_CHECK_OFFSET(CIVRequest, box_width, 2664);
ZOT_CHECK_OFFSET(CIVRequest, box_height, 2668);
ZOT_CHECK_OFFSET(CIVRequest, use_geometry, 2672);
ZOT_CHECK_OFFSET(CIVRequest, geometry, 2676);
ZOT_CHECK_OFFSET(CIVRequest, image_bytes, 2720);
ZOT_CHECK_OFFSET(CIVRequest, image_size, 2724);
ZOT_CHECK_OFFSET(CIVRequest, size_mode, 2728);
ZOT_CHECK_OFFSET(CIVRequest, scale, 2736);
ZOT_CHECK_OFFSET(CIVRequest, image_x, 2744);
ZOT_CHECK_OFFSET(CIVRequest, image_y, 2748);
ZOT_CHECK_OFFSET(CIVRequest, image_width, 2752);
ZOT_CHECK_OFFSET(CIVRequest, image_height, 2756);
ZOT_STATIC_ASSERT(sizeof(CIVRequest) == 2760, "CIVRequest is not 2760 bytes");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
ZOT_STATIC_ASSERT(sizeof(ZOTIFThreadContext) == 24, "ZOTIFThreadContext is not three 64-bit words");
ZOT_CHECK_OFFSET(CIVRequest, destination_path, 320);
ZOT_CHECK_OFFSET(CIVRequest, attributes, 580);
ZOT_CHECK_OFFSET(CIVRequest, box_width, 2668);
ZOT_CHECK_OFFSET(CIVRequest, box_height, 2672);
ZOT_CHECK_OFFSET(CIVRequest, use_geometry, 2676);
ZOT_CHECK_OFFSET(CIVRequest, geometry, 2680);
ZOT_CHECK_OFFSET(CIVRequest, image_bytes, 2728);
ZOT_CHECK_OFFSET(CIVRequest, image_size, 2736);
ZOT_CHECK_OFFSET(CIVRequest, size_mode, 2740);
ZOT_CHECK_OFFSET(CIVRequest, scale, 2744);
ZOT_CHECK_OFFSET(CIVRequest, image_x, 2752);
ZOT_CHECK_OFFSET(CIVRequest, image_y, 2756);
ZOT_CHECK_OFFSET(CIVRequest, image_width, 2760);
ZOT_CHECK_OFFSET(CIVRequest, image_height, 2764);
ZOT_STATIC_ASSERT(sizeof(CIVRequest) == 2768, "CIVRequest is not 2768 bytes");
#else
#error "zot_interface.h knows the record layout for 32-bit and 64-bit pointers only"
#endif

#undef ZOT_CHECK_OFFSET

#ifdef __cplusplus
}
#endif

#endif
