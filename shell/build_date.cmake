# Writes the build date header; it is rewritten only when the date changes, so
# that the program is recompiled once a day at most.  SOURCE_DATE_EPOCH, when
# set, fixes the date for a reproducible build.
string(TIMESTAMP date "%Y-%m-%d" UTC)
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "#define VESKAN_BUILD_DATE \"${date}\"\n")
