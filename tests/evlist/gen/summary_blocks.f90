! Expected summary blocks of evlist for the straight-line fixture of summary_test.cpp:
! surface 1 is 1 + 2x, surface 2 is -x; the points within the limits are x = 1, 2, 3, 11;
! the error variance is 0.25 and b'Cb is 1 for surface 1 and x**2 for surface 2. Every
! number below is worked out by hand from those; gfortran formats them.
program summary_blocks
  implicit none
  real(8) :: x(4) = (/ 1d0, 2d0, 3d0, 11d0 /)
  real(8) :: zmin(2), zmax(2), zmean(2), se(2), emean(2), emin(2), emax(2)
  real(4) :: e4(4, 2), z4(4, 2)
  integer :: s, i
  do i = 1, 4
    z4(i, 1) = real(1d0 + 2d0 * x(i), 4)
    z4(i, 2) = real(-x(i), 4)
  end do
  zmean(1) = 9.5d0
  zmean(2) = -4.25d0
  zmin(1) = 3d0; zmax(1) = 23d0; zmin(2) = -11d0; zmax(2) = -1d0

  ! Values only, no output values (mean mode).
  write (*, '(a)') '# nout 0, etype -1'
  do s = 1, 2
    write (*, 101) s, 4, zmean(s)
  end do
  ! Standard error of the mean only: sqrt(VAR w''Cw) / N with w the summed basis vector.
  se(1) = sqrt(0.25d0 * 16d0) / 4d0
  se(2) = sqrt(0.25d0 * 17d0**2) / 4d0
  write (*, '(a)') '# nout 0, etype 0'
  do s = 1, 2
    write (*, 102) s, 4, zmean(s), se(s)
  end do
  ! Prediction standard errors, no output values.
  do i = 1, 4
    e4(i, 1) = real(sqrt(0.25d0 + 0.25d0), 4)
    e4(i, 2) = real(sqrt(0.25d0 * x(i)**2 + 0.25d0), 4)
  end do
  call estats
  se(1) = sqrt(0.25d0 * 16d0 + 0.25d0 * 4d0) / 4d0
  se(2) = sqrt(0.25d0 * 17d0**2 + 0.25d0 * 4d0) / 4d0
  write (*, '(a)') '# nout 0, etype 2'
  do s = 1, 2
    write (*, 103) s, 4, emean(s), emin(s), emax(s), zmean(s), se(s)
  end do
  ! All values, no errors.
  write (*, '(a)') '# nout 2, etype -1'
  do s = 1, 2
    write (*, 104) s, zmin(s), zmax(s), 4, zmean(s)
  end do
  se(1) = 0.5d0
  se(2) = 2.125d0
  write (*, '(a)') '# nout 2, etype 0'
  do s = 1, 2
    write (*, 105) s, 4, zmin(s), zmax(s), zmean(s), se(s)
  end do
  ! 95% model confidence intervals.
  do i = 1, 4
    e4(i, 1) = real(dble(1.96) * 0.5d0, 4)
    e4(i, 2) = real(dble(1.96) * 0.5d0 * x(i), 4)
  end do
  call estats
  write (*, '(a)') '# nout 2, etype 3'
  do s = 1, 2
    write (*, 106) s, 4, emean(s), emin(s), emax(s), zmin(s), zmax(s), zmean(s), se(s)
  end do
  ! Model standard errors with maxima 1 and 0.4: surface 2 (errors 0.5 and more) keeps
  ! no point.
  do i = 1, 4
    e4(i, 1) = 0.5
  end do
  emean(1) = 0.5d0; emin(1) = 0.5d0; emax(1) = 0.5d0
  write (*, '(a)') '# nout 2, etype 1, maxima 1 0.4'
  write (*, 106) 1, 4, emean(1), emin(1), emax(1), zmin(1), zmax(1), zmean(1), 0.5d0
  write (*, 106) 2, 0, 0d0, dble(1.0e20), dble(-1.0e20), dble(1.0e20), dble(-1.0e20), 0d0, 0d0

101 format (' POINTS FOR SURFACE',I4,/,' NUMBER OF PNTS  =',I8,'      AVERAGE VALUE =',G12.3,/)
102 format (' PNTS FOR SURFACE   ',I6,'      NUMBER OF PNTS  =',I8,/,' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR  =',G12.2,/)
103 format (' OUTPUT ERROR VALUES FOR SURFACE',I4,/,' NUMBER OF PNTS  =',I8,'      MEAN ERROR     =',G12.2,/, &
            ' MINIMUM ERROR   =  ',G10.2,'  MAXIMUM ERROR  =',G12.2,/,' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR =',G12.2,/)
104 format (' OUTPUT POINTS FOR SURFACE',I4,/,' MINIMUM VALUE   =  ',G10.3,'  MAXIMUM VALUE =',G12.3,/, &
            ' NUMBER OF PNTS  =',I8,'      AVERAGE VALUE =',G12.3,/)
105 format (' OUTPUT PNTS FOR SURFACE',I4,'   NUMBER OF PNTS  =',I8,/,' MINIMUM VALUE   =  ',G10.3,' MAXIMUM VALUE   =',G12.3,/, &
            ' MEAN SURF VALUE =  ',G10.3,' STANDARD ERROR  =',G12.2,/)
106 format (' OUTPUT SURFACE AND ERROR VALUES FOR SURFACE',I4,/,' NUMBER OF PNTS  =',I8,'      MEAN ERROR     =',G12.2,/, &
            ' MINIMUM ERROR   =  ',G10.2,'  MAXIMUM ERROR  =',G12.2,/,' MINIMUM VALUE   =  ',G10.3,'  MAXIMUM VALUE  =',G12.3,/, &
            ' MEAN SURF VALUE =  ',G10.3,'  STANDARD ERROR =',G12.2,/)
contains
  subroutine estats
    integer :: k, j
    do k = 1, 2
      emean(k) = 0d0
      emin(k) = 1d20
      emax(k) = -1d20
      do j = 1, 4
        emean(k) = emean(k) + dble(e4(j, k))
        emin(k) = min(emin(k), dble(e4(j, k)))
        emax(k) = max(emax(k), dble(e4(j, k)))
      end do
      emean(k) = emean(k) / 4d0
    end do
  end subroutine estats
end program summary_blocks
