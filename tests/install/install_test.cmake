# Installs the build tree into a scratch prefix, runs the installed rainobj on the sample (its
# files and report byte-equal to the build tree's), checks --version of both programs, and builds
# and runs a consumer project against the installed package.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(prefix "${WORK}/prefix")

execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file bin/rainobj bin/rainobj-verify bin/rainobj-season bin/rainobj-events bin/make-sample
             include/rainobj/rainobj.h
             lib/cmake/rainobj/rainobjConfig.cmake share/doc/rainobj/README.md)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

if(MAN_PAGES)
  foreach(program rainobj rainobj-verify rainobj-season rainobj-events make-sample)
    if(NOT EXISTS "${prefix}/share/man/man1/${program}.1.gz")
      message(FATAL_ERROR "not installed: the man page of ${program}")
    endif()
  endforeach()
endif()

foreach(program rainobj rainobj-verify rainobj-season rainobj-events)
  execute_process(COMMAND "${prefix}/bin/${program}" --version OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${program} ${VERSION}\n")
    message(FATAL_ERROR "${program} --version gave '${out}' (status ${status})")
  endif()
endforeach()

# The same case run by the installed and by the built program.
foreach(side installed built)
  file(MAKE_DIRECTORY "${WORK}/${side}")
  file(COPY "${SAMPLE}/12072208.000" "${SAMPLE}/12072020.036" "${SAMPLE}/sta2513.dat"
       DESTINATION "${WORK}/${side}")
endforeach()
execute_process(COMMAND "${prefix}/bin/rainobj" WORKING_DIRECTORY "${WORK}/installed"
                OUTPUT_FILE "${WORK}/installed/report" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installed rainobj failed: ${status}")
endif()
execute_process(COMMAND "${RAINOBJ}" WORKING_DIRECTORY "${WORK}/built"
                OUTPUT_FILE "${WORK}/built/report" RESULT_VARIABLE status)
foreach(file report com_ob.txt com_ec.txt mat_ob.txt mat_ec.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/installed/${file}" "${WORK}/built/${file}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "installed and built runs differ in ${file}")
  endif()
endforeach()

# A consumer project built against the installed package verifies the sample.
execute_process(COMMAND ${CMAKE_COMMAND} -S "${CONSUMER}" -B "${WORK}/consumer-build" -G Ninja
                        "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}"
                        "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "consumer configure failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/consumer-build"
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "consumer build failed:\n${log}")
endif()
execute_process(COMMAND "${WORK}/consumer-build/consumer" WORKING_DIRECTORY "${WORK}/built"
                OUTPUT_FILE "${WORK}/consumer-report" RESULT_VARIABLE status)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/consumer-report" "${WORK}/built/report"
                RESULT_VARIABLE differ)
if(NOT status EQUAL 0 OR NOT differ EQUAL 0)
  message(FATAL_ERROR "the consumer's report differs from rainobj's (status ${status})")
endif()
file(REMOVE_RECURSE "${WORK}")
