# The browser bridge: the map page on QtWebEngine. Left out when the build is
# made without WebEngine; the statement builders above do not need it.
if(RIDERTRAK_WEBENGINE)
  find_package(Qt6 REQUIRED COMPONENTS Widgets WebEngineWidgets)
  add_library(map STATIC
    ${CMAKE_CURRENT_LIST_DIR}/WebMapPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WebMapPage.h)
  target_link_libraries(map PUBLIC mapscript Qt6::Widgets Qt6::WebEngineWidgets)
  set_target_properties(map PROPERTIES AUTOMOC ON)
endif()
