# Finds the shared test corpus, read in place, in this order: the folder $ZOT_CORPUS_DIR names, the one
# given with -DZOT_CORPUS_DIR= (or found before), shared/corpus beside the checkout, and shared/corpus
# two levels up (a worktree in a folder beside shared/). A folder counts when it holds pillow/.
set(_zot_corpus_candidates "$ENV{ZOT_CORPUS_DIR}" "${ZOT_CORPUS_DIR}" "${CMAKE_SOURCE_DIR}/../shared/corpus"
  "${CMAKE_SOURCE_DIR}/../../shared/corpus")
set(_zot_corpus "")
foreach(c ${_zot_corpus_candidates})
  if(c AND EXISTS "${c}/pillow" AND NOT _zot_corpus)
    get_filename_component(_zot_corpus "${c}" ABSOLUTE)
  endif()
endforeach()
if(NOT _zot_corpus)
  # The tests then name this folder in their failures; the next configure looks again.
  get_filename_component(_zot_corpus "${CMAKE_SOURCE_DIR}/../shared/corpus" ABSOLUTE)
  message(WARNING "No test corpus in ${_zot_corpus}: the corpus tests will fail. Put shared/corpus "
    "beside the checkout, or set ZOT_CORPUS_DIR to the corpus folder, and configure again.")
endif()
set(ZOT_CORPUS_DIR "${_zot_corpus}" CACHE PATH "Test corpus, read in place" FORCE)
