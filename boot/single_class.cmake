# Copies the one boot class out of javac's folder, refusing any other class file beside it.
file(GLOB _classes RELATIVE ${STAGE} ${STAGE}/*.class)
if(NOT _classes STREQUAL "trovalinboot.class")
  message(FATAL_ERROR "the boot class must compile to trovalinboot.class alone, javac wrote: ${_classes}")
endif()
configure_file(${STAGE}/trovalinboot.class ${CLASS} COPYONLY)
