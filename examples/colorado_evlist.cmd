colorado.cof
0
1
colorado.cov
1

../examples/colorado_points.txt
6

colorado_points.out
1

