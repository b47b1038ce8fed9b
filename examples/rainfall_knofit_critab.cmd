rainfall_knofit.opt
1
rainfall_knofit.gcv
