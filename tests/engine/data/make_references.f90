! Writes the reference files that the file and table tests compare against, with the
! record layouts written out in Fortran edit descriptors and the derived table values
! (signal, range flag, variance estimate, means, square roots, untransformed statistics)
! computed here independently of the code under test.
!
! Rebuild the references (from this directory):
!   gfortran -O0 -o /tmp/make_references make_references.f90 && /tmp/make_references
program make_references
  implicit none
  call surface_file()
  call stats_files()
  call opt_file()
contains

  subroutine surface_file()
    integer, parameter :: nk = 7, ns = 2, nvar = 4, nnull = 5
    real(8) :: xk(nk, 2), xks(nk, ns), a(nnull, ns), v(nk, ns)
    real(8) :: lower(nvar), upper(nvar), marg(2, nvar), tcoef(2, nvar)
    integer :: tcode(nvar), iunit(nvar)
    real(8) :: rho(ns), gcv(ns), msr(ns), var(ns), mse(ns), avvar(2)
    character(len=60) :: title
    real :: version
    integer :: i, j, s

    version = 4.36
    title = 'TEST SURFACES'
    lower = (/ -180.0d0, 0.0d0, -1.0d-3, 0.5d0 /)
    upper = (/ 180.0d0, 2500.0d0, 1.0d12, 99.75d0 /)
    tcode = (/ 7, 8, 1, 3 /)
    iunit = (/ 5, 1, 0, 8 /)
    marg(:, 1) = (/ 0.5d0, 0.25d0 /)
    marg(:, 2) = (/ 10.0d0, 20.0d0 /)
    marg(:, 3) = (/ 0.0d0, 0.0d0 /)
    marg(:, 4) = (/ 1.0d0, -2.0d0 /)
    tcoef(:, 1) = (/ 0.8660254037844387d0, 0.49999999999999994d0 /)
    tcoef(:, 2) = (/ 2.0d0, 777.0d0 /)
    tcoef(:, 3) = (/ 1000.0d0, 888.0d0 /)
    tcoef(:, 4) = (/ 2.5d0, 1.0d0 /)
    xk(:, 1) = (/ 0.1d0, -0.33333333333333331d0, 3.141592653589793d0, 1.0d-120, &
                  -2.5d-7, 123456.789d0, 0.30000000000000004d0 /)
    xk(:, 2) = (/ 1.0d0, 2.0d0, 1.0d300, -1.0d-300, 2.2250738585072014d-308, 0.5d0, -0.0d0 /)
    xks(:, 1) = (/ 10.5d0, 20.25d0, -30.125d0, 40.0625d0, 5.0d-5, 6.0d5, 7.0d0 /)
    xks(:, 2) = (/ 1.0d0/3.0d0, 2.0d0/3.0d0, 1.0d0/7.0d0, 1.0d10/3.0d0, 9.999999999999999d22, &
                   -1.0d-5, 1.0d0 /)
    a(:, 1) = (/ 1.2345678901234567d0, -9.87654321d-3, 0.0d0, 4.5d2, -6.02214076d23 /)
    a(:, 2) = (/ -1.0d0, 2.0d0, -3.0d0, 4.0d0, -5.0d0 /)
    v(:, 1) = (/ 1.0d-3, -2.0d-3, 3.0d-3, -4.0d-3, 5.0d-3, -6.0d-3, 7.0d-3 /)
    v(:, 2) = (/ 0.1d0, 0.2d0, 0.3d0, 0.4d0, 0.5d0, 0.6d0, 0.7d0 /)
    rho = (/ 1.234567890123d-3, 45.6789d0 /)
    gcv = (/ 0.5d0, 2.0d-2 /)
    msr = (/ 0.25d0, 1.5d-2 /)
    var = (/ 0.3d0, 1.75d-2 /)
    mse = (/ 0.125d0, 5.0d-3 /)
    avvar = (/ 1.5d0, 0.75d0 /)

    open (10, file='two_surface.cof', status='replace', action='write')
    write (10, '("KOVARTEX",F6.1,2X,"UNITS:",I3,2X,"TITLE: ",A)') version, 1, trim(title)
    write (10, '(9I5)') ns, 2, nk, 2, 3, 0, 1, 1, 1
    do i = 1, nvar
      write (10, '(2E16.8,I5,2E16.8,I5)') lower(i), upper(i), tcode(i), marg(1, i), marg(2, i), iunit(i)
      if (tcode(i) == 1 .or. tcode(i) == 2 .or. tcode(i) == 8) then
        write (10, '(2E16.8)') tcoef(1, i)
      else if (tcode(i) > 0) then
        write (10, '(2E16.8)') tcoef(1, i), tcoef(2, i)
      end if
    end do
    do j = 1, 2
      write (10, '(5E24.16)') (xk(i, j), i = 1, nk)
    end do
    do s = 1, ns
      write (10, '(6E16.8)') rho(s), gcv(s), msr(s), var(s), mse(s), avvar(min(s, 2))
      write (10, '(5E24.16)') (xks(i, s), i = 1, nk)
      write (10, '(5E24.16)') (a(i, s), i = 1, nnull)
      write (10, '(5E24.16)') (v(i, s), i = 1, nk)
    end do
    close (10)
  end subroutine surface_file

  subroutine wrstat(iu, ns, nums, rho, trace, zmean, zvar, gcv, msr, avvar, ncol, mse, gml, vml, &
                    nknot, nnull, ncov, a, b)
    integer, intent(in) :: iu, ns, ncol, nknot, nnull, ncov, nums(ns)
    real(8), intent(in) :: rho(ns), trace(ns), zmean(ns), zvar(ns), gcv(ns), msr(ns), avvar(*)
    real(8), intent(in) :: mse(ns), gml(ns), vml(ns), a(nnull, ns), b(nnull, nnull, ns)
    real(8) :: signal(ns), var(ns), m1, m2, m3
    character(len=1) :: flag
    character(len=40) :: rowfmt
    integer :: i, k, isum

    write (iu, '(/," SURFACE STATISTICS",/," ------------------")')
    write (iu, '(" SURF       RHO    NPTS     ERROR    SIGNAL  ","  SURF     MEAN     STD DEV")')
    do i = 1, ns
      signal(i) = nums(i) - trace(i)
      flag = ' '
      ! Mixed integer and default real arithmetic: the limits are single precision.
      if (signal(i) < nnull + 0.05 .or. signal(i) > 0.9 * nknot) flag = '*'
      write (iu, '(I5,E10.3,I8,2F10.1,1X,A1,1X,I5,G13.5,G12.4)') i, rho(i), nums(i), trace(i), &
        signal(i), flag, i, zmean(i), sqrt(zvar(i))
    end do
    if (ns >= 2) then
      isum = 0
      do i = 1, ns
        isum = isum + nums(i)
      end do
      write (iu, '("  AVG",E10.3,I8,2F10.1,8X,G13.5,G12.4)') mean(rho), isum / ns, mean(trace), &
        mean(signal), mean(zmean), sqrt(mean(zvar))
    end if

    do i = 1, ns
      var(i) = 0.0d0
      if (trace(i) > 0.0d0) var(i) = msr(i) * nums(i) / trace(i) / avvar(min(i, ncol))
    end do
    write (iu, '(/," SURF       GCV       MSR       VAR    "," SURF   RTGCV     RTMSR     RTVAR")')
    do i = 1, ns
      write (iu, '(I5,4X,3G10.3,I5,2X,3G10.3)') i, gcv(i), msr(i), var(i), i, sqrt(gcv(i)), &
        sqrt(msr(i)), sqrt(var(i))
    end do
    if (ns >= 2) then
      m1 = mean(gcv); m2 = mean(msr); m3 = mean(var)
      write (iu, '("  AVG",4X,3G10.3,7X,3G10.3)') m1, m2, m3, sqrt(m1), sqrt(m2), sqrt(m3)
    end if

    write (iu, '(/," SURF       GML       MSE       VAR    "," SURF   RTGML     RTMSE     RTVAR")')
    do i = 1, ns
      write (iu, '(I5,4X,3G10.3,I5,2X,3G10.3)') i, gml(i), mse(i), vml(i), i, sqrt(gml(i)), &
        sqrt(mse(i)), sqrt(vml(i))
    end do
    if (ns >= 2) then
      m1 = mean(gml); m2 = mean(mse); m3 = mean(vml)
      write (iu, '("  AVG",4X,3G10.3,7X,3G10.3)') m1, m2, m3, sqrt(m1), sqrt(m2), sqrt(m3)
    end if

    if (ncov > 0) then
      write (iu, '(/," SURF   COVARIATES AND STANDARD ERRORS")')
      write (rowfmt, '("(I5,2X,",I2,"G11.3,2X,",I2,"G11.3)")') ncov, ncov
      do i = 1, ns
        write (iu, rowfmt) i, (a(k, i), k = nnull - ncov + 1, nnull), &
          (sqrt(b(k, k, i)), k = nnull - ncov + 1, nnull)
      end do
    end if
  end subroutine wrstat

  subroutine untransformed(itrans, ns, zmean, x, xt)
    integer, intent(in) :: itrans, ns
    real(8), intent(in) :: zmean(ns), x(ns)
    real(8), intent(out) :: xt(ns)
    integer :: i
    do i = 1, ns
      if (itrans == 1) then
        xt(i) = (exp(x(i)) - 1.0d0) * exp(x(i)) * zmean(i)**2
      else
        xt(i) = x(i) * (2.0d0 * x(i) + 4.0d0 * zmean(i))
      end if
    end do
  end subroutine untransformed

  subroutine wrstat2(iu, ns, nums, trace, gcvt, msrt, avvar, ncol, mset)
    integer, intent(in) :: iu, ns, ncol, nums(ns)
    real(8), intent(in) :: trace(ns), gcvt(ns), msrt(ns), avvar(*), mset(ns)
    real(8) :: var(ns), m1, m2, m3
    integer :: i
    do i = 1, ns
      var(i) = 0.0d0
      if (trace(i) > 0.0d0) var(i) = msrt(i) * nums(i) / trace(i) / avvar(min(i, ncol))
    end do
    write (iu, '(/," APPROXIMATE UNTRANSFORMED STATISTICS",/," ------------------------------------")')
    write (iu, '(" SURF       GCV       MSR       VAR    "," SURF   RTGCV     RTMSR     RTVAR")')
    do i = 1, ns
      write (iu, '(I5,4X,3G10.3,I5,2X,3G10.3)') i, gcvt(i), msrt(i), var(i), i, sqrt(gcvt(i)), &
        sqrt(msrt(i)), sqrt(var(i))
    end do
    if (ns >= 2) then
      m1 = mean(gcvt); m2 = mean(msrt); m3 = mean(var)
      write (iu, '("  AVG",4X,3G10.3,7X,3G10.3)') m1, m2, m3, sqrt(m1), sqrt(m2), sqrt(m3)
    end if
    write (iu, '(/," SURF       MSE     RTMSE")')
    do i = 1, ns
      write (iu, '(I5,4X,2G10.3)') i, mset(i), sqrt(mset(i))
    end do
    if (ns >= 2) then
      m1 = mean(mset)
      write (iu, '("  AVG",4X,2G10.3)') m1, sqrt(m1)
    end if
  end subroutine wrstat2

  real(8) function mean(x)
    real(8), intent(in) :: x(:)
    integer :: i
    mean = 0.0d0
    do i = 1, size(x)
      mean = mean + x(i)
    end do
    mean = mean / size(x)
  end function mean

  subroutine stats_files()
    ! Two surfaces, two covariates, one relative variance column; logarithm transformation.
    integer :: nums2(2), nums3(3), nums1(1)
    real(8) :: a2(5, 2), b2(5, 5, 2), a1(4, 1), b1(4, 4, 1), a3(3, 3), b3(3, 3, 3)
    real(8) :: t2(2, 3), t3(3, 3)

    nums2 = (/ 10, 10 /)
    a2 = 0.0d0; b2 = 0.0d0
    a2(4, 1) = 1.5d0; a2(5, 1) = -2.25d-3; a2(4, 2) = 100.0d0; a2(5, 2) = 0.0d0
    b2(4, 4, 1) = 0.04d0; b2(5, 5, 1) = 1.0d-8; b2(4, 4, 2) = 2.25d0; b2(5, 5, 2) = 0.0d0
    open (11, file='stats_two.txt', status='replace', action='write')
    call wrstat(11, 2, nums2, (/ 2.5d-4, 1.0d2 /), (/ 1.0d0, 4.95d0 /), (/ 12.345d0, -3.5d0 /), &
                (/ 4.0d0, 0.0625d0 /), (/ 0.5d0, 0.02d0 /), (/ 0.25d0, 0.015d0 /), (/ 2.0d0 /), 1, &
                (/ 0.125d0, 0.005d0 /), (/ 1.1d0, 0.9d0 /), (/ 0.3d0, 0.01d0 /), 10, 5, 2, a2, b2)
    call untransformed(1, 2, (/ 12.345d0, -3.5d0 /), (/ 0.5d0, 0.02d0 /), t2(:, 1))
    call untransformed(1, 2, (/ 12.345d0, -3.5d0 /), (/ 0.25d0, 0.015d0 /), t2(:, 2))
    call untransformed(1, 2, (/ 12.345d0, -3.5d0 /), (/ 0.125d0, 0.005d0 /), t2(:, 3))
    call wrstat2(11, 2, nums2, (/ 1.0d0, 4.95d0 /), t2(:, 1), t2(:, 2), (/ 2.0d0 /), 1, t2(:, 3))
    close (11)

    ! Three surfaces, no covariates, one relative variance column per surface; square root.
    nums3 = (/ 10, 10, 11 /)
    a3 = 0.0d0; b3 = 0.0d0
    open (12, file='stats_three.txt', status='replace', action='write')
    call wrstat(12, 3, nums3, (/ 0.0d0, 1.0d-10, 3.0d5 /), (/ 7.0d0, 0.0d0, 2.5d0 /), &
                (/ 100.0d0, 0.001d0, 55.5d0 /), (/ 9.0d0, 1.0d-6, 0.0d0 /), &
                (/ 0.01d0, 0.25d0, 1.0d5 /), (/ 0.009d0, 0.2d0, 9.9d4 /), (/ 1.0d0, 2.0d0, 4.0d0 /), 3, &
                (/ 0.001d0, 0.1d0, 5.0d4 /), (/ 0.5d0, 0.6d0, 0.7d0 /), (/ 0.05d0, 0.06d0, 0.07d0 /), &
                11, 3, 0, a3, b3)
    call untransformed(2, 3, (/ 100.0d0, 0.001d0, 55.5d0 /), (/ 0.01d0, 0.25d0, 1.0d5 /), t3(:, 1))
    call untransformed(2, 3, (/ 100.0d0, 0.001d0, 55.5d0 /), (/ 0.009d0, 0.2d0, 9.9d4 /), t3(:, 2))
    call untransformed(2, 3, (/ 100.0d0, 0.001d0, 55.5d0 /), (/ 0.001d0, 0.1d0, 5.0d4 /), t3(:, 3))
    call wrstat2(12, 3, nums3, (/ 7.0d0, 0.0d0, 2.5d0 /), t3(:, 1), t3(:, 2), (/ 1.0d0, 2.0d0, 4.0d0 /), &
                 3, t3(:, 3))
    close (12)

    ! One surface, one covariate: no AVG rows.
    nums1 = (/ 50 /)
    a1 = 0.0d0; b1 = 0.0d0
    a1(4, 1) = -7.125d0; b1(4, 4, 1) = 0.0625d0
    open (13, file='stats_one.txt', status='replace', action='write')
    call wrstat(13, 1, nums1, (/ 0.0123d0 /), (/ 40.0d0 /), (/ -0.5d0 /), (/ 2.0d0 /), (/ 1.5d0 /), &
                (/ 1.25d0 /), (/ 0.5d0 /), 1, (/ 1.0d0 /), (/ 2.0d0 /), (/ 3.0d0 /), 50, 4, 1, a1, b1)
    close (13)
  end subroutine stats_files

  subroutine opt_file()
    real(8) :: d(9, 2), v(9, 2), zqz(2)
    integer :: i, j
    do i = 1, 9
      d(i, 1) = 1.0d0 / i
      d(i, 2) = -0.5d0 * i
      v(i, 1) = 10.0d0**(i - 5)
      v(i, 2) = -3.0d0 * i + 0.125d0
    end do
    d(1, 2) = 0.0d0
    zqz = (/ 0.0d0, 1.5d0 /)
    open (14, file='opt_two.txt', status='replace', action='write')
    write (14, '("OPTPR ",F6.1,/,6I6)') 4.36, 3, 2, 2, 12, 12, 9
    ! A pass of two surfaces, tridiagonal order 9.
    write (14, '(4I6)') 2, 12, 12, 9
    write (14, '(8E16.8)') (d(i, 1), i = 1, 9)
    write (14, '(8E16.8)') (d(i, 2), i = 1, 9)
    do j = 1, 2
      write (14, '(8E16.8)') 0.0d0, zqz(j)
      write (14, '(8E16.8)') (v(i, j), i = 1, 9)
    end do
    ! A pass of one surface, tridiagonal order 0: empty records in place of the vectors.
    write (14, '(4I6)') 1, 3, 3, 0
    write (14, '(8E16.8)') (d(i, 1), i = 1, 0)
    write (14, '(8E16.8)') (d(i, 2), i = 1, 0)
    write (14, '(8E16.8)') 0.0d0, 2.75d0
    write (14, '(8E16.8)') (v(i, 1), i = 1, 0)
    close (14)
  end subroutine opt_file

end program make_references
