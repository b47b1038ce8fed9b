colorado.cof
1 2
1
colorado.cov
1

0
1
-109.5 -101.0 0.041666666667
2
36.5 41.5 0.041666666667
0
2
../examples/data/colorado_elevation.asc
2
colorado_tmin.asc
colorado_tmax.asc
(205(1X,F8.3))
2
colorado_tmin_se.asc
colorado_tmax_se.asc
(205(1X,F8.4))
