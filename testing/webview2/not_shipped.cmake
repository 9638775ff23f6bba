# Fails when the stand-in sits in the product's folder, where the shipped
# program would take it for the real loader.
if(EXISTS "${PRODUCT_DIR}/WebView2Loader.dll")
  message(FATAL_ERROR "the web view stand-in was found in the product's folder ${PRODUCT_DIR}")
endif()
