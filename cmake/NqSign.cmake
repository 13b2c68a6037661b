# Authenticode signatures for Install.exe and Uninstall.exe, made with osslsigncode right after
# each is linked (so Uninstall.exe is signed before it goes into the payload). Off unless a
# certificate is given:
#   NQ_SIGN_PKCS12           a PKCS#12 file (.pfx) holding the certificate chain and the key, or
#   NQ_SIGN_CERT, NQ_SIGN_KEY  the certificate chain (PEM, or DER/SPC) and the private key
#   NQ_SIGN_PASS_FILE        a file holding the key's password (read by osslsigncode; a password
#                            never appears on a command line or in the build's output)
#   NQ_SIGN_TIMESTAMP_URL    an RFC 3161 time-stamping server; without one the signing time is
#                            SOURCE_DATE_EPOCH (else the last commit's time), so that two signed
#                            builds of one commit are byte-identical
# nq_sign_executable(TARGET DESCRIPTION) signs TARGET's file when signing is on.
include_guard(GLOBAL)

set(NQ_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file to sign the executables with")
set(NQ_SIGN_CERT "" CACHE FILEPATH "Certificate chain to sign the executables with")
set(NQ_SIGN_KEY "" CACHE FILEPATH "Private key of NQ_SIGN_CERT")
set(NQ_SIGN_PASS_FILE "" CACHE FILEPATH "File holding the signing key's password")
set(NQ_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping server (optional)")

set(nq_sign_args "")
if(NQ_SIGN_PKCS12)
  set(nq_sign_args -pkcs12 ${NQ_SIGN_PKCS12})
elseif(NQ_SIGN_CERT OR NQ_SIGN_KEY)
  if(NOT NQ_SIGN_CERT OR NOT NQ_SIGN_KEY)
    message(FATAL_ERROR "NQ_SIGN_CERT and NQ_SIGN_KEY go together")
  endif()
  set(nq_sign_args -certs ${NQ_SIGN_CERT} -key ${NQ_SIGN_KEY})
endif()
set(NQ_SIGNING OFF)
if(nq_sign_args)
  set(NQ_SIGNING ON)
  find_program(NQ_OSSLSIGNCODE osslsigncode REQUIRED)
  if(NQ_SIGN_PASS_FILE)
    list(APPEND nq_sign_args -readpass ${NQ_SIGN_PASS_FILE})
  endif()
  list(APPEND nq_sign_args -h sha256)
  if(NQ_SIGN_TIMESTAMP_URL)
    list(APPEND nq_sign_args -ts ${NQ_SIGN_TIMESTAMP_URL})
  else()
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(NOT epoch)
      execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(epoch MATCHES "^[0-9]+$")
      list(APPEND nq_sign_args -time ${epoch})
    endif()
  endif()
endif()

function(nq_sign_executable target description)
  if(NOT NQ_SIGNING)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rm -f $<TARGET_FILE:${target}>.signed
    COMMAND ${NQ_OSSLSIGNCODE} sign ${nq_sign_args} -n ${description}
            -in $<TARGET_FILE:${target}> -out $<TARGET_FILE:${target}>.signed
    COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:${target}>.signed $<TARGET_FILE:${target}>
    COMMENT "Signing ${target}" VERBATIM)
endfunction()
