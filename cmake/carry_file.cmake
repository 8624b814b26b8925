# Copies SRC to DST when they differ; without SRC, DST becomes an empty file. An
# unchanged DST keeps its time, so what embeds it is not rebuilt for nothing.
if(EXISTS "${SRC}")
  file(COPY_FILE "${SRC}" "${DST}" ONLY_IF_DIFFERENT)
else()
  if(EXISTS "${DST}")
    file(SIZE "${DST}" _size)
  else()
    set(_size 1)
  endif()
  if(NOT _size EQUAL 0)
    file(WRITE "${DST}" "")
  endif()
endif()
