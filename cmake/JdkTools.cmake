# The JDK tools of the Java parts (boot class, sample, test applications): javac, and jar and
# java from the same JDK. They run on the build machine, also in the Windows cross builds.
find_program(CARRIER_JAVAC javac
  HINTS ENV JAVA_HOME PATHS /usr/lib/jvm/default-java PATH_SUFFIXES bin NO_CMAKE_FIND_ROOT_PATH)
if(NOT CARRIER_JAVAC)
  message(FATAL_ERROR "javac not found: install a JDK (default-jdk-headless) or set JAVA_HOME")
endif()
get_filename_component(_carrier_javac_real ${CARRIER_JAVAC} REALPATH)
get_filename_component(_carrier_jdk_bin ${_carrier_javac_real} DIRECTORY)
find_program(CARRIER_JAR jar HINTS ${_carrier_jdk_bin} NO_CMAKE_FIND_ROOT_PATH)
find_program(CARRIER_JAVA java HINTS ${_carrier_jdk_bin} NO_CMAKE_FIND_ROOT_PATH)
if(NOT CARRIER_JAR OR NOT CARRIER_JAVA)
  message(FATAL_ERROR "jar or java was not found next to ${CARRIER_JAVAC}")
endif()
# Java 8 class files, so the packages run on every runtime from 8 on.
set(CARRIER_JAVAC_COMMAND ${CARRIER_JAVAC} --release 8 -Xlint:all -Xlint:-options -encoding UTF-8)
