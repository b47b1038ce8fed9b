North American mean summer precipitation
0
2
1
0
0
-135 -50 0 5
20 60 0 5
-100 3500 1 1
1000
2
2
1
1
1
1
../examples/data/north_american_precipitation_fit.txt
2000
6

rainfall2.knt
500


rainfall_knofit2.res
rainfall_knofit2.opt
rainfall_knofit2.cof
rainfall_knofit2.lis


