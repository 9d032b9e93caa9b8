# The program's version: the one source of the Windows version resource (Tavrel.rc) and
# of the Linux build's version store (TavrelVersion.h). Edit the values here only.

set(TAVREL_VERSION_MAJOR 1)
set(TAVREL_VERSION_MINOR 0)
set(TAVREL_VERSION_RELEASE 2)
set(TAVREL_VERSION_BUILD 21)
set(TAVREL_VERSION
    "${TAVREL_VERSION_MAJOR}.${TAVREL_VERSION_MINOR}.${TAVREL_VERSION_RELEASE}.${TAVREL_VERSION_BUILD}")

# The fixed record's other fields: flags mask, flags, VOS__WINDOWS32, VFT_APP, subtype.
set(TAVREL_VERSION_FLAGS_MASK 0x3F)
set(TAVREL_VERSION_FLAGS 0)
set(TAVREL_VERSION_OS 4)
set(TAVREL_VERSION_TYPE 1)
set(TAVREL_VERSION_SUBTYPE 0)

# The one translation: English (United Kingdom), code page 1252.
set(TAVREL_VERSION_LANGUAGE 0x0809)
set(TAVREL_VERSION_CODEPAGE 1252)

# The string table, in this order, as "Name=Value" (the value may be empty). FileDate is
# the program's own key: the build's date as the status window shows it.
set(TAVREL_VERSION_STRINGS
    "CompanyName=Tavrel developers"
    "FileDescription="
    "FileVersion=${TAVREL_VERSION}"
    "InternalName=Tavrel"
    "LegalCopyright=Copyright (C) 2008 Tavrel developers"
    "LegalTrademarks="
    "OriginalFilename=Tavrel.exe"
    "ProductName=Tavrel"
    "ProductVersion=1.0"
    "Comments="
    "FileDate=31 Jul 2008")

# Writes the version resource and the version store into ${outputDir} from the values
# above: Tavrel.rc (with Tavrel.rc.in and the manifest of ${resourceDir}) and TavrelVersion.h.
function(tavrel_generate_version resourceDir outputDir)
  set(rcStrings "")
  set(cxxStrings "")
  foreach(entry IN LISTS TAVREL_VERSION_STRINGS)
    string(FIND "${entry}" "=" split)
    string(SUBSTRING "${entry}" 0 ${split} name)
    math(EXPR valueStart "${split} + 1")
    string(SUBSTRING "${entry}" ${valueStart} -1 value)
    if(entry MATCHES "[\"\\\\]")
      message(FATAL_ERROR "Version string ${name}: quotes and backslashes are not allowed")
    endif()
    string(APPEND rcStrings "      VALUE \"${name}\", \"${value}\"\n")
    string(APPEND cxxStrings "    {\"${name}\", \"${value}\"},\n")
  endforeach()
  set(TAVREL_RC_STRINGS "${rcStrings}")
  # The string table's key: language and code page as 8 uppercase hexadecimal digits.
  set(TAVREL_VERSION_KEY "")
  foreach(number IN ITEMS ${TAVREL_VERSION_LANGUAGE} ${TAVREL_VERSION_CODEPAGE})
    math(EXPR hex "0x10000 + ${number}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex}" 3 4 hex)
    string(TOUPPER "${hex}" hex)
    string(APPEND TAVREL_VERSION_KEY "${hex}")
  endforeach()
  math(EXPR TAVREL_VERSION_PRIMARY_LANGUAGE "${TAVREL_VERSION_LANGUAGE} & 0x3FF")
  math(EXPR TAVREL_VERSION_SUBLANGUAGE "${TAVREL_VERSION_LANGUAGE} >> 10")
  set(TAVREL_GENERATED_DIR "${outputDir}")
  set(TAVREL_CXX_STRINGS "${cxxStrings}")
  set(TAVREL_RESOURCE_DIR "${resourceDir}")
  configure_file(${resourceDir}/Tavrel.rc.in ${outputDir}/Tavrel.rc @ONLY)
  configure_file(${resourceDir}/Tavrel.manifest.in ${outputDir}/Tavrel.manifest @ONLY)
  configure_file(${resourceDir}/TavrelVersion.h.in ${outputDir}/TavrelVersion.h @ONLY)
endfunction()
