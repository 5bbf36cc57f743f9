break stopHere
run
up
print nullText
print shortText
print longText
print utf8Text
print nothing
print empty
print flag
print number
print real
print text
print list
print *defaults
print *settings
print held
# The parent pointer sits at byte 32 of a dictionary (member names need the library's debug
# information, which a Release build does not have).
print *(void**)((char*)settings + 32) == (void*)defaults
print *none
kill
