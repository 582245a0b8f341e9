# Fails when a file of a portable folder includes a Windows SDK header (any header
# of mingw-w64's own include folder, in any spelling, that is not a standard C or
# POSIX header), naming the file and the line. Run at build time by
# mirtel_portable_check:
#   cmake -DFOLDER=<dir> -DSTAMP=<file> [-DSDK_HEADERS=<mingw-w64 include dir>] -P this
# Without mingw-w64's folder the best-known SDK headers are looked for.
file(GLOB_RECURSE files ${FOLDER}/*.h ${FOLDER}/*.hpp ${FOLDER}/*.cpp ${FOLDER}/*.inc)

# The C standard's headers and the POSIX ones that mingw-w64 also ships.
set(standard assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h
  locale.h math.h setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbool.h stddef.h stdint.h
  stdio.h stdlib.h stdnoreturn.h string.h tgmath.h threads.h time.h uchar.h wchar.h wctype.h
  dirent.h fcntl.h getopt.h libgen.h pthread.h sched.h semaphore.h strings.h unistd.h utime.h)
if(SDK_HEADERS AND IS_DIRECTORY ${SDK_HEADERS})
  file(GLOB_RECURSE sdk RELATIVE ${SDK_HEADERS} ${SDK_HEADERS}/*.h)
  list(TRANSFORM sdk TOLOWER)
  list(FILTER sdk EXCLUDE REGEX "^sys/")
  list(REMOVE_ITEM sdk ${standard})
else()
  set(sdk windows.h winbase.h winuser.h wingdi.h winreg.h winnt.h windef.h winerror.h
    winsock2.h ws2tcpip.h mswsock.h winhttp.h wincred.h wincrypt.h bcrypt.h objbase.h
    combaseapi.h ole2.h oleauto.h oleacc.h shlobj.h shellapi.h shobjidl.h shlwapi.h
    commctrl.h commdlg.h dwmapi.h shellscalingapi.h uiautomation.h tlhelp32.h psapi.h
    processthreadsapi.h wrl/client.h)
endif()

set(found "")
foreach(f IN LISTS files)
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
    string(TOLOWER "${header}" header)
    string(REPLACE "\\" "/" header "${header}")
    list(FIND sdk "${header}" at)
    if(at GREATER -1)
      string(APPEND found "\n  ${f}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "A portable folder includes a Windows SDK header; move the code behind platform/:${found}")
endif()
file(TOUCH ${STAMP})
