# Run by the test test_corpus_present (cmake -DCORPUS=<folder> -P corpus_check.cmake): fails, saying where
# the corpus was looked for and how to give it, when that folder holds no corpus.
if(NOT EXISTS "${CORPUS}/pillow")
  message(FATAL_ERROR "No test corpus in ${CORPUS}: the corpus tests need it. Put shared/corpus beside "
    "the checkout (../shared/corpus), or set ZOT_CORPUS_DIR to the corpus folder, and build again.")
endif()
message(STATUS "test corpus: ${CORPUS}")
