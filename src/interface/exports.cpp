// The seven exported functions: plain C names, one argument, a result code; no exception leaves them.
#include "interface/filesave.h"
#include "interface/openfile.h"
#include "interface/pageattributes.h"
#include "interface/pageimage.h"
#include "interface/results.h"
#include "zot_interface.h"

using zot::guarded_export;

extern "C" {

ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadFileOpen(ZOTIFThreadContext* context) {
  // The check comes before the guard because the functions behind it read fields of the context
  // straight away; file_open, for one, starts with context->request.
  if (context == nullptr) return ZOTIF_ERROR;
  return guarded_export(ZOTIF_ERROR, [&] { return zot::file_open(context); });
}

ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadFileSave(ZOTIFThreadContext* context) {
  if (context == nullptr) return ZOTIF_ERROR;
  return guarded_export(ZOTIF_ERROR, [&] { return zot::file_save(context); });
}

ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadFileClose(ZOTIFThreadContext* context) {
  if (context == nullptr) return ZOTIF_ERROR;
  return guarded_export(ZOTIF_ERROR, [&] { return zot::file_close(context); });
}

ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadGetAtt(ZOTIFThreadContext* context) {
  if (context == nullptr) return ZOTIF_ERROR;
  return guarded_export(ZOTIF_ERROR, [&] { return zot::get_page_attributes(context); });
}

ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadCreateImage(ZOTIFThreadContext* context) {
  if (context == nullptr) return ZOTIF_ERROR;
  // The guard gets ZOTIF_NO_MEMORY as its code here, where the other guarded exports give it
  // ZOTIF_ERROR; a null context still answers ZOTIF_ERROR.
  return guarded_export(ZOTIF_NO_MEMORY, [&] { return zot::create_page_image(context); });
}

ZOT_EXPORT ZOTIFResult ZOT_CALL ZOTIFThreadDeleteZOTBytes(ZOTBytes** bytes) {
  // Takes the address of the caller's pointer instead of a context and hands it on unexamined, so
  // a null argument is delete_page_image's to answer.
  return guarded_export(ZOTIF_ERROR, [&] { return zot::delete_page_image(bytes); });
}

ZOT_EXPORT ZOTIFResult ZOT_CALL LZOTStatusCode(uint32_t status) {
  // Runs outside guarded_export, so status_result itself must not throw.
  return zot::status_result(status);
}

}  // extern "C"
