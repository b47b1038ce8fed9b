rainfall.knt
500
6
rainfall_knofit.res
20
rainfall2.knt
