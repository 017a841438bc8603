# One place for the language level, warnings and Qt's strict macros; every
# target of the project links ridertrak_common.
add_library(ridertrak_common INTERFACE)
target_compile_features(ridertrak_common INTERFACE cxx_std_20)
target_compile_options(ridertrak_common INTERFACE
  -Wall -Wextra -Wpedantic
  -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast -Wcast-qual)
# The test script builds with warnings as errors; a developer's build only
# shows them, so a newer compiler's new warning never stops a local build.
option(RIDERTRAK_WERROR "Treat warnings as errors" OFF)
if(RIDERTRAK_WERROR)
  target_compile_options(ridertrak_common INTERFACE -Werror)
endif()
target_compile_definitions(ridertrak_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER
  RIDERTRAK_VERSION="${PROJECT_VERSION}")

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
