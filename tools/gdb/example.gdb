# On road_of_one_request, once the line is written and before it is read back.
break KESDictionary::unmarshal
run
up
print line
print width
print *d
print *e
kill
