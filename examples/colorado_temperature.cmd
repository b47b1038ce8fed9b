Colorado spring minimum and maximum temperature
0
3
0
0
0
-109.5 -101.0 0 5
36.5 41.5 0 5
0 4500 1 1
1000
0
2
2
0
1
1
../examples/data/colorado_spring_temperature.txt
300
6

colorado.res
colorado.opt
colorado.cof
colorado.lis
colorado.cov

