# Finds the shared test corpus, read in place: $ZOT_CORPUS_DIR, beside the checkout, two levels up from a
# worktree, or the workplace's shared folder.
set(_zot_corpus_candidates "$ENV{ZOT_CORPUS_DIR}" "${CMAKE_SOURCE_DIR}/../shared/corpus"
  "${CMAKE_SOURCE_DIR}/../../shared/corpus" "/work/shared/corpus")
set(_zot_corpus "")
foreach(c ${_zot_corpus_candidates})
  if(c AND EXISTS "${c}/pillow" AND NOT _zot_corpus)
    get_filename_component(_zot_corpus "${c}" ABSOLUTE)
  endif()
endforeach()
if(NOT _zot_corpus)
  message(WARNING "no test corpus found (set ZOT_CORPUS_DIR); the corpus tests will fail")
  set(_zot_corpus "${CMAKE_SOURCE_DIR}/../shared/corpus")
endif()
set(ZOT_CORPUS_DIR "${_zot_corpus}" CACHE PATH "Test corpus, read in place")
