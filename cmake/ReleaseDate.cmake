# VURN_RELEASE_DATE (YYYY-MM-DD), as the manual pages show it: the date of
# the newest changelog entry, which the package's tests keep at the
# project's version. One home for the release's date.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog vurn_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT vurn_trailer MATCHES ", ([0-9]+) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in the newest entry's trailer line")
endif()
set(vurn_year ${CMAKE_MATCH_3})
set(vurn_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND vurn_months ${CMAKE_MATCH_2} vurn_month)
# Two digits each: 101..112 and 101..131 without their leading 1.
math(EXPR vurn_month "${vurn_month} + 101")
math(EXPR vurn_day "${CMAKE_MATCH_1} + 100")
string(SUBSTRING ${vurn_month} 1 2 vurn_month)
string(SUBSTRING ${vurn_day} 1 2 vurn_day)
set(VURN_RELEASE_DATE ${vurn_year}-${vurn_month}-${vurn_day})
