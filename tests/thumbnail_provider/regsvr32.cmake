# cmake -DEMULATOR=wine-run|... -DDLLS=dll|... -DACTION=register|unregister -P regsvr32.cmake
# (both lists joined by |)
# Registers or unregisters each DLL with Wine's regsvr32, which runs the
# DLL's own DllRegisterServer or DllUnregisterServer in a process of its
# kind (32-bit or 64-bit).
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
string(REPLACE "|" ";" DLLS "${DLLS}")
foreach(dll IN LISTS DLLS)
  set(flags /s)
  if(ACTION STREQUAL "unregister")
    set(flags /u /s)
  endif()
  execute_process(COMMAND ${EMULATOR} regsvr32 ${flags} ${dll} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "regsvr32 ${flags} ${dll} failed: ${status}")
  endif()
endforeach()
