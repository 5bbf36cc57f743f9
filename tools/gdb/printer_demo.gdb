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
print settings->parent == defaults
print *settings->parent
kill
