rainfall.opt
1
rainfall.gcv
